#include "ui/branding.h"

namespace qv {

QStringList platform_branding_dirs() { return {QStringLiteral("I:/TVZ/kx-delver/branding")}; }

}  // namespace qv
