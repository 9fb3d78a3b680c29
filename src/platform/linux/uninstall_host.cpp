/*
 * One static object, built on the first call and filled by position in the struct's field order.
 */
#include "platform/uninstall_host.h"

namespace tw::platform {

const UninstallScriptHost& uninstall_script_host() {
    static const UninstallScriptHost host{
        ".sh", "", "/bin/sh", {}, ".tarn-wick-installed", "/var/lib/dpkg/info",
    };
    return host;
}

}  // namespace tw::platform
