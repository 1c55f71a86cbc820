// Extended attributes on POSIX systems that have none to copy.
#include "host/posix/target.h"

namespace proizvodi {

bool copy_attributes(int, int) {
    return true;
}

} // namespace proizvodi
