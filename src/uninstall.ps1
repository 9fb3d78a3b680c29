<#
Tarn Wick 完全卸载脚本（由程序自动生成，运行后自删除）
#>
param(
    [int]$AppPid = 0,
    [string]$AppData = "",
    [string]$InstallDir = "",
    [string]$ExePath = "",
    [int]$IsInstalled = 0
)

$ErrorActionPreference = "SilentlyContinue"

$LogFile = Join-Path $env:TEMP "tarn-wick-uninstall.log"
$Utf8NoBom = New-Object System.Text.UTF8Encoding($false)

function Write-Log([string]$Message) {
    try {
        $line = "[" + (Get-Date -Format "HH:mm:ss") + "] " + $Message + [Environment]::NewLine
        [System.IO.File]::AppendAllText($LogFile, $line, $Utf8NoBom)
    } catch {
    }
}

function Wait-ForAppExit {
    if ($AppPid -le 0) { return }
    for ($i = 0; $i -lt 60; $i++) {
        $p = Get-Process -Id $AppPid -ErrorAction SilentlyContinue
        if (-not $p) { return }
        Start-Sleep -Milliseconds 500
    }
    Stop-Process -Id $AppPid -Force -ErrorAction SilentlyContinue
}

# The full path with links and junctions followed, component by component,
# so that another name for a folder is recognised ("" when it can't be
# worked out).
function Resolve-FullPath([string]$Path, [int]$Depth = 0) {
    if ([string]::IsNullOrEmpty($Path)) { return "" }
    try { $full = [System.IO.Path]::GetFullPath($Path) } catch { return "" }
    if ($Depth -ge 32) { return $full }
    $root = [System.IO.Path]::GetPathRoot($full)
    $parts = @($full.Substring($root.Length) -split '[\\/]' | Where-Object { $_ -ne "" })
    $current = $root
    for ($i = 0; $i -lt $parts.Count; $i++) {
        $parent = $current
        $current = Join-Path $current $parts[$i]
        $item = Get-Item -LiteralPath $current -Force -ErrorAction SilentlyContinue
        if ($item -and $item.LinkType -and @($item.Target).Count -gt 0) {
            $target = [string]@($item.Target)[0]
            if (-not [System.IO.Path]::IsPathRooted($target)) { $target = Join-Path $parent $target }
            for ($j = $i + 1; $j -lt $parts.Count; $j++) { $target = Join-Path $target $parts[$j] }
            return Resolve-FullPath $target ($Depth + 1)
        }
    }
    return $current
}

# A resolved path in the form used for comparisons: one separator at the end.
function Get-FolderKey([string]$Path) {
    $resolved = Resolve-FullPath $Path
    if ($resolved -eq "") { return "" }
    $sep = [System.IO.Path]::DirectorySeparatorChar
    return $resolved.TrimEnd([char[]]@('\', '/')) + $sep
}

# Folders that are never deleted whole: the user's own folders, the
# system's and the programs' folders and the temporary folder.
function Get-ProtectedFolders {
    $folders = @()
    foreach ($name in @("UserProfile", "Desktop", "DesktopDirectory", "CommonDesktopDirectory",
                        "MyDocuments", "CommonDocuments", "MyMusic", "MyPictures", "MyVideos",
                        "ApplicationData", "LocalApplicationData", "CommonApplicationData",
                        "Windows", "System", "SystemX86", "ProgramFiles", "ProgramFilesX86",
                        "CommonProgramFiles", "CommonProgramFilesX86", "StartMenu", "CommonStartMenu",
                        "Programs", "CommonPrograms", "Startup", "CommonStartup", "Favorites")) {
        try { $folders += [Environment]::GetFolderPath($name) } catch { }
    }
    $folders += @($env:USERPROFILE, $env:HOME, $env:PUBLIC, $env:APPDATA, $env:LOCALAPPDATA,
                  $env:ProgramData, $env:SystemRoot, $env:windir, $env:ProgramFiles,
                  ${env:ProgramFiles(x86)}, $env:ProgramW6432, $env:TEMP, $env:TMP)
    try { $folders += [System.IO.Path]::GetTempPath() } catch { }
    # Downloads has no special-folder name: the shell's own entry, and the
    # usual place in the profile.
    try {
        $shellFolders = Get-ItemProperty -LiteralPath "HKCU:\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders" -ErrorAction SilentlyContinue
        $downloads = $shellFolders."{374DE290-123F-4565-9164-39C4925E467B}"
        if ($downloads) { $folders += [Environment]::ExpandEnvironmentVariables([string]$downloads) }
    } catch { }
    foreach ($profileDir in @([Environment]::GetFolderPath("UserProfile"), $env:USERPROFILE, $env:HOME)) {
        if (-not [string]::IsNullOrEmpty($profileDir)) { $folders += (Join-Path $profileDir "Downloads") }
    }
    return @($folders | Where-Object { -not [string]::IsNullOrEmpty($_) })
}

# True for a drive root, a protected folder, or a folder that holds one (and
# for a path that can't be worked out). Compared as resolved paths, without
# regard to letter case.
function Test-ProtectedFolder([string]$Path) {
    $key = Get-FolderKey $Path
    if ($key -eq "") { return $true }
    $rootKey = Get-FolderKey ([System.IO.Path]::GetPathRoot($key))
    if ($key.Equals($rootKey, [System.StringComparison]::OrdinalIgnoreCase)) { return $true }
    foreach ($folder in Get-ProtectedFolders) {
        $protectedKey = Get-FolderKey $folder
        if ($protectedKey -ne "" -and $protectedKey.StartsWith($key, [System.StringComparison]::OrdinalIgnoreCase)) {
            return $true
        }
    }
    return $false
}

# 1. Start.
Write-Log "卸载开始"

# 2. Wait for the application to end (about 30 s at most, then by force).
Wait-ForAppExit

# 3. Every remaining process of the program, idle workers included.
Get-Process -Name "Tarn Wick" -ErrorAction SilentlyContinue | Stop-Process -Force -ErrorAction SilentlyContinue

# 4. Let the system release the files.
Start-Sleep -Milliseconds 800

# 5. User data.
if ($AppData -ne "" -and (Test-Path -LiteralPath $AppData)) {
    if (Test-ProtectedFolder $AppData) {
        Write-Log ("拒绝删除受保护的文件夹: " + $AppData)
    } else {
        Remove-Item -LiteralPath $AppData -Recurse -Force -ErrorAction SilentlyContinue
        Write-Log ("已删除用户数据: " + $AppData)
    }
}

# 6. Program files: the whole installation folder, or the portable executable
# (also when the folder is one that must never go, whatever lies in it).
$RemoveInstallDir = $IsInstalled -eq 1 -and $InstallDir -ne "" -and (Test-Path -LiteralPath $InstallDir)
if ($RemoveInstallDir -and (Test-ProtectedFolder $InstallDir)) {
    Write-Log ("拒绝删除受保护的文件夹: " + $InstallDir)
    $RemoveInstallDir = $false
}
if ($RemoveInstallDir) {
    Remove-Item -LiteralPath $InstallDir -Recurse -Force -ErrorAction SilentlyContinue
    Write-Log ("已删除安装目录: " + $InstallDir)
} elseif ($ExePath -ne "" -and (Test-Path -LiteralPath $ExePath -PathType Leaf)) {
    Remove-Item -LiteralPath $ExePath -Force -ErrorAction SilentlyContinue
    Write-Log ("已删除便携版 exe: " + $ExePath)
    # The WebView2 loader (and its licence) that ship beside the executable.
    foreach ($f in @("WebView2Loader.dll", "WebView2Loader.LICENSE.txt")) {
        $p = Join-Path -Path $InstallDir -ChildPath $f
        if (Test-Path -LiteralPath $p -PathType Leaf) {
            Remove-Item -LiteralPath $p -Force -ErrorAction SilentlyContinue
            Write-Log ("已删除便携版文件: " + $p)
        }
    }
}

# 7. Uninstall entries.
$UninstallRoots = @(
    "HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall",
    "HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall",
    "HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall"
)
foreach ($root in $UninstallRoots) {
    if (-not (Test-Path -LiteralPath $root)) { continue }
    foreach ($key in @(Get-ChildItem -LiteralPath $root -ErrorAction SilentlyContinue)) {
        $name = $key.PSChildName
        $display = ""
        try { $display = [string]$key.GetValue("DisplayName", "") } catch { $display = "" }
        if ($display -match "Tarn\s*Wick" -or $name -match "tarn.?wick" -or $name -match "com\.tarnwick") {
            Remove-Item -LiteralPath $key.PSPath -Recurse -Force -ErrorAction SilentlyContinue
            Write-Log ("已删除注册表卸载项: " + $root + "\" + $name)
        }
    }
}

# 8. Auto-start.
$RunKey = "HKCU:\Software\Microsoft\Windows\CurrentVersion\Run"
Remove-ItemProperty -LiteralPath $RunKey -Name "Tarn Wick" -Force -ErrorAction SilentlyContinue
Remove-ItemProperty -LiteralPath $RunKey -Name "TarnWick" -Force -ErrorAction SilentlyContinue

# 9. Shortcuts on the desktops and in the start menus.
foreach ($special in @("Desktop", "CommonDesktopDirectory", "Programs", "CommonPrograms")) {
    $dir = ""
    try { $dir = [Environment]::GetFolderPath($special) } catch { $dir = "" }
    if ([string]::IsNullOrEmpty($dir)) { continue }
    foreach ($lnk in @("Tarn Wick.lnk", "Tarn Wick 便携版.lnk", "卸载 Tarn Wick.lnk")) {
        $path = Join-Path $dir $lnk
        if (Test-Path -LiteralPath $path) {
            Remove-Item -LiteralPath $path -Force -ErrorAction SilentlyContinue
            Write-Log ("已删除快捷方式: " + $path)
        }
    }
    $folder = Join-Path $dir "Tarn Wick"
    if (Test-Path -LiteralPath $folder) {
        Remove-Item -LiteralPath $folder -Recurse -Force -ErrorAction SilentlyContinue
        Write-Log ("已删除开始菜单文件夹: " + $folder)
    }
}

# 10. Leftovers in the temporary folder: this script, its log and the idle
# workers' scratch folders.
Get-ChildItem -LiteralPath $env:TEMP -Force -ErrorAction SilentlyContinue |
    Where-Object { $_.Name -like "tarn-wick*" -or $_.Name -like "TarnWick_worker_*" } |
    ForEach-Object { Remove-Item -LiteralPath $_.FullName -Recurse -Force -ErrorAction SilentlyContinue }

# 11. Done.
Write-Log "卸载完成"

# 12. The script itself, if it is still there.
$Self = $MyInvocation.MyCommand.Path
if ($Self -and (Test-Path -LiteralPath $Self)) {
    Remove-Item -LiteralPath $Self -Force -ErrorAction SilentlyContinue
}
