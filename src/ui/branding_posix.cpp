#include "ui/branding.h"

namespace qv {

QStringList platform_branding_dirs() { return {}; }

}  // namespace qv
