#pragma once
// The kinds of tree and rock.
#include "platform/scene/registry.h"

namespace av {

enum class TreeType { New = 0, Legacy = 1 };
enum class StoneType { New = 0, Legacy = 1 };

}  // namespace av

AV_ENUM_NAMES(av::TreeType, {"New", 0}, {"Legacy", 1});
AV_ENUM_NAMES(av::StoneType, {"New", 0}, {"Legacy", 1});
