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

# First of all leave the folder inherited from the program (often its
# install folder): a process's working folder cannot be removed.
if (-not [string]::IsNullOrEmpty($env:TEMP)) {
    try { [System.IO.Directory]::SetCurrentDirectory($env:TEMP) } catch { }
    Set-Location -LiteralPath $env:TEMP -ErrorAction SilentlyContinue
}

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

# True when the item at Path is a link of any kind (symbolic link,
# junction, other reparse point): never followed, never deleted through.
function Test-Link([System.IO.FileSystemInfo]$Info) {
    return ($Info.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0
}

# Deletes one regular file of the program. "absent", "removed", "link"
# (refused) or "failed".
function Remove-OwnFile([string]$Path) {
    $info = New-Object System.IO.FileInfo($Path)
    if (-not $info.Exists) {
        # A folder (or a link to one) where a file of the program belongs
        # is not the program's.
        if ((New-Object System.IO.DirectoryInfo($Path)).Exists) { return "link" }
        return "absent"
    }
    if (Test-Link $info) { return "link" }
    try {
        $info.Attributes = [System.IO.FileAttributes]::Normal
        [System.IO.File]::Delete($Path)
    } catch { }
    if ([System.IO.File]::Exists($Path)) { return "failed" }
    return "removed"
}

# Deletes a folder of the program's own with everything in it. Links inside
# are removed as links; what they point to is never entered. True when the
# folder is gone.
function Remove-OwnTree([string]$Path) {
    $dir = New-Object System.IO.DirectoryInfo($Path)
    if (-not $dir.Exists) { return -not [System.IO.File]::Exists($Path) }
    if (-not (Test-Link $dir)) {
        foreach ($child in @($dir.GetFileSystemInfos())) {
            if ($child -is [System.IO.DirectoryInfo] -and -not (Test-Link $child)) {
                $null = Remove-OwnTree $child.FullName
            } elseif ($child -is [System.IO.DirectoryInfo]) {
                try { [System.IO.Directory]::Delete($child.FullName, $false) } catch { }
            } else {
                try {
                    $child.Attributes = [System.IO.FileAttributes]::Normal
                    [System.IO.File]::Delete($child.FullName)
                } catch { }
            }
        }
    }
    try {
        $dir.Attributes = [System.IO.FileAttributes]::Directory
        [System.IO.Directory]::Delete($Path, $false)
    } catch { }
    $dir.Refresh()
    return -not $dir.Exists
}

# The processes whose command line names Folder: the browser processes that
# use the program's WebView2 profile ("--user-data-dir=...").
function Get-FolderUsers([string]$Folder) {
    $needle = $Folder.TrimEnd([char[]]@('\', '/'))
    $ids = @()
    try {
        $ids = @(Get-CimInstance -ClassName Win32_Process -ErrorAction Stop |
            Where-Object { $_.CommandLine -and $_.CommandLine.IndexOf($needle, [System.StringComparison]::OrdinalIgnoreCase) -ge 0 } |
            ForEach-Object { [int]$_.ProcessId })
    } catch {
        $ids = @(Get-Process -ErrorAction SilentlyContinue |
            Where-Object { $_.CommandLine -and $_.CommandLine.IndexOf($needle, [System.StringComparison]::OrdinalIgnoreCase) -ge 0 } |
            ForEach-Object { [int]$_.Id })
    }
    return @($ids | Where-Object { $_ -ne $PID })
}

# The browser profile: once the browser processes have let it go (10 s at
# most), deleted; retried while something still holds a file of it.
function Remove-BrowserProfile([string]$Folder) {
    $deadline = (Get-Date).AddSeconds(10)
    while ($true) {
        if (@(Get-FolderUsers $Folder).Count -eq 0 -and (Remove-OwnTree $Folder)) { return $true }
        if ((Get-Date) -ge $deadline) { return Remove-OwnTree $Folder }
        Start-Sleep -Milliseconds 500
    }
}

# The program files of an installed copy, as names inside the install
# folder: those the setup program listed, else the known names. Only plain
# file names count (nothing in another folder).
$InstalledList = "installed-files.txt"
function Get-ProgramFileNames([string]$Folder, [string]$Exe) {
    $listPath = Join-Path $Folder $InstalledList
    $names = @()
    $listInfo = New-Object System.IO.FileInfo($listPath)
    if ($listInfo.Exists -and -not (Test-Link $listInfo)) {
        try { $names = @([System.IO.File]::ReadAllLines($listPath)) } catch { $names = @() }
    } else {
        $names = @("Tarn Wick.exe", "WebView2Loader.dll", "WebView2Loader.LICENSE.txt",
                   "Tarn Wick.ico", "unins000.exe")
        if (-not [string]::IsNullOrEmpty($Exe)) { $names += [System.IO.Path]::GetFileName($Exe) }
    }
    $names += $InstalledList
    $plain = @()
    foreach ($name in $names) {
        $n = ([string]$name).Trim()
        if ($n -eq "" -or $n -eq "." -or $n -eq ".." -or $n.IndexOfAny([char[]]@('\', '/', ':')) -ge 0) { continue }
        if ($plain -notcontains $n) { $plain += $n }
    }
    return $plain
}

# Deletes one program file and logs what became of it.
function Remove-ProgramFile([string]$Path, [string]$Done) {
    switch (Remove-OwnFile $Path) {
        "removed" { Write-Log ($Done + $Path) }
        "failed" { Write-Log ("删除失败: " + $Path) }
        "link" { Write-Log ("拒绝删除链接: " + $Path) }
    }
}

# 1. Start.
Write-Log "卸载开始"

# 2. Wait for the application to end (about 30 s at most, then by force).
Wait-ForAppExit

# 3. Every remaining process of the program, idle workers included.
Get-Process -Name "Tarn Wick" -ErrorAction SilentlyContinue | Stop-Process -Force -ErrorAction SilentlyContinue

# 4. Let the system release the files.
Start-Sleep -Milliseconds 800

# 5. User data, and the browser profile in the local (not roaming) folder.
if ($AppData -ne "" -and (Test-Path -LiteralPath $AppData)) {
    if (Test-ProtectedFolder $AppData) {
        Write-Log ("拒绝删除受保护的文件夹: " + $AppData)
    } elseif (Remove-OwnTree $AppData) {
        Write-Log ("已删除用户数据: " + $AppData)
    } else {
        Write-Log ("未能完全删除用户数据: " + $AppData)
    }
}
if (-not [string]::IsNullOrEmpty($env:LOCALAPPDATA)) {
    $LocalData = Join-Path $env:LOCALAPPDATA "Tarn Wick"
    $BrowserProfile = Join-Path $LocalData "WebView2"
    if (Test-Path -LiteralPath $BrowserProfile) {
        if (Remove-BrowserProfile $BrowserProfile) {
            Write-Log ("已删除浏览器数据: " + $BrowserProfile)
        } else {
            Write-Log ("未能完全删除浏览器数据: " + $BrowserProfile)
        }
    }
    # The folder itself only when nothing else is left in it.
    try { [System.IO.Directory]::Delete($LocalData, $false) } catch { }
}

# 6. Program files: the files the setup program installed (never anything
# else in that folder, and never through a link), or the portable
# executable with the files that ship beside it.
$RemoveInstallDir = $IsInstalled -eq 1 -and $InstallDir -ne "" -and (Test-Path -LiteralPath $InstallDir)
if ($RemoveInstallDir -and (Test-ProtectedFolder $InstallDir)) {
    Write-Log ("拒绝删除受保护的文件夹: " + $InstallDir)
    $RemoveInstallDir = $false
}
if ($RemoveInstallDir -and (Test-Link (New-Object System.IO.DirectoryInfo($InstallDir)))) {
    Write-Log ("拒绝删除链接: " + $InstallDir)
    $RemoveInstallDir = $false
}
if ($RemoveInstallDir) {
    foreach ($name in Get-ProgramFileNames $InstallDir $ExePath) {
        Remove-ProgramFile (Join-Path $InstallDir $name) "已删除程序文件: "
    }
    try { [System.IO.Directory]::Delete($InstallDir, $false) } catch { }
    if ([System.IO.Directory]::Exists($InstallDir)) {
        Write-Log ("保留安装目录（其中还有其他文件）: " + $InstallDir)
    } else {
        Write-Log ("已删除安装目录: " + $InstallDir)
    }
} elseif ($ExePath -ne "" -and (Test-Path -LiteralPath $ExePath -PathType Leaf)) {
    Remove-ProgramFile $ExePath "已删除便携版 exe: "
    # The WebView2 loader (and its licence) that ship beside the executable.
    $ExeDir = [System.IO.Path]::GetDirectoryName($ExePath)
    if (-not [string]::IsNullOrEmpty($ExeDir)) {
        foreach ($f in @("WebView2Loader.dll", "WebView2Loader.LICENSE.txt")) {
            Remove-ProgramFile (Join-Path -Path $ExeDir -ChildPath $f) "已删除便携版文件: "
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
        Remove-ProgramFile (Join-Path $dir $lnk) "已删除快捷方式: "
    }
    $folder = Join-Path $dir "Tarn Wick"
    if (Test-Path -LiteralPath $folder) {
        if (Remove-OwnTree $folder) {
            Write-Log ("已删除开始菜单文件夹: " + $folder)
        } else {
            Write-Log ("删除失败: " + $folder)
        }
    }
}

# 10. Leftovers in the temporary folder: this script, its log and the idle
# workers' scratch folders.
Get-ChildItem -LiteralPath $env:TEMP -Force -ErrorAction SilentlyContinue |
    Where-Object { $_.Name -like "tarn-wick*" -or $_.Name -like "TarnWick_worker_*" } |
    ForEach-Object {
        if ($_ -is [System.IO.DirectoryInfo]) { $null = Remove-OwnTree $_.FullName } else { $null = Remove-OwnFile $_.FullName }
    }

# 11. Done.
Write-Log "卸载完成"

# 12. The script itself, if it is still there.
$Self = $MyInvocation.MyCommand.Path
if ($Self -and (Test-Path -LiteralPath $Self)) {
    $null = Remove-OwnFile $Self
}
