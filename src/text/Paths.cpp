/*
 * Builds the path by joining text; it creates no folder.
 */
#include "text/Paths.h"

#include "platform/Platform.h"

namespace zept {

std::string PicsFolderFor(const std::string& exePath) {
  return ExtractFileDir(exePath) + kPathDelim + "phonepics" + kPathDelim;
}

}  // namespace zept
