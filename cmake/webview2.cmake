# The WebView2 SDK (Microsoft.Web.WebView2, BSD-3-Clause) for the Windows
# window shell. Restored at configure time from NuGet with the machine's
# dotnet client, pinned to one version and checked against the package's
# SHA-256; nothing of it is committed. Defines:
#   webview2_sdk          interface target with the SDK's headers
#   TW_WEBVIEW2_LOADER    the redistributable x64 WebView2Loader.dll
#   TW_WEBVIEW2_LICENSE   the SDK's licence text, shipped beside the DLL
set(TW_WEBVIEW2_VERSION 1.0.2903.40)
set(TW_WEBVIEW2_SHA256 ef128016dd1e51c59178c827ed5b8aa3322c57afa8675d930f8109505542ad74)

set(tw_wv2_packages ${CMAKE_BINARY_DIR}/nuget)
set(tw_wv2_root ${tw_wv2_packages}/microsoft.web.webview2/${TW_WEBVIEW2_VERSION})
set(tw_wv2_nupkg ${tw_wv2_root}/microsoft.web.webview2.${TW_WEBVIEW2_VERSION}.nupkg)

function(tw_webview2_hash_ok out)
    set(ok FALSE)
    if(EXISTS ${tw_wv2_nupkg})
        file(SHA256 ${tw_wv2_nupkg} hash)
        if(hash STREQUAL TW_WEBVIEW2_SHA256)
            set(ok TRUE)
        endif()
    endif()
    set(${out} ${ok} PARENT_SCOPE)
endfunction()

tw_webview2_hash_ok(tw_wv2_ok)
if(NOT tw_wv2_ok)
    find_program(TW_DOTNET dotnet)
    if(NOT TW_DOTNET)
        message(FATAL_ERROR "The Windows build needs the WebView2 SDK from NuGet, restored "
                            "with the .NET SDK's 'dotnet' client, which is not installed.")
    endif()
    # A packages-only project: one package reference, restored into the
    # build folder. The target framework is the one the installed SDK ships.
    execute_process(COMMAND ${TW_DOTNET} --version OUTPUT_VARIABLE tw_dotnet_version
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "^[0-9]+" tw_dotnet_major "${tw_dotnet_version}")
    set(tw_wv2_project_dir ${CMAKE_BINARY_DIR}/webview2-restore)
    file(MAKE_DIRECTORY ${tw_wv2_project_dir})
    file(WRITE ${tw_wv2_project_dir}/restore.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>net${tw_dotnet_major}.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"[${TW_WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
    message(STATUS "Restoring Microsoft.Web.WebView2 ${TW_WEBVIEW2_VERSION} from NuGet")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
                DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
                ${TW_DOTNET} restore ${tw_wv2_project_dir}/restore.csproj
                --packages ${tw_wv2_packages}
        RESULT_VARIABLE tw_wv2_rc OUTPUT_VARIABLE tw_wv2_out ERROR_VARIABLE tw_wv2_out)
    if(NOT tw_wv2_rc EQUAL 0)
        message(FATAL_ERROR "Restoring Microsoft.Web.WebView2 ${TW_WEBVIEW2_VERSION} failed:\n"
                            "${tw_wv2_out}")
    endif()
    tw_webview2_hash_ok(tw_wv2_ok)
    if(NOT tw_wv2_ok)
        file(REMOVE_RECURSE ${tw_wv2_root})
        message(FATAL_ERROR "Microsoft.Web.WebView2 ${TW_WEBVIEW2_VERSION}: the package does "
                            "not have the pinned SHA-256 ${TW_WEBVIEW2_SHA256}; removed.")
    endif()
endif()

set(TW_WEBVIEW2_LOADER ${tw_wv2_root}/build/native/x64/WebView2Loader.dll)
set(TW_WEBVIEW2_LICENSE ${tw_wv2_root}/LICENSE.txt)

# WebView2.h includes "EventToken.h", which mingw-w64 ships in lower case.
set(tw_wv2_compat ${CMAKE_BINARY_DIR}/webview2-compat)
file(WRITE ${tw_wv2_compat}/EventToken.h.in "#include <eventtoken.h>\n")
configure_file(${tw_wv2_compat}/EventToken.h.in ${tw_wv2_compat}/EventToken.h COPYONLY)
if(NOT TARGET webview2_sdk)
    add_library(webview2_sdk INTERFACE)
    target_include_directories(webview2_sdk SYSTEM INTERFACE ${tw_wv2_root}/build/native/include
                                                             ${tw_wv2_compat})
endif()
