// SvgWriter: the same picture descriptions as the raster ops, written as an
// SVG document in design points, for the one picture that has to scale: the
// application icon. Only the ops SVG can say exactly are accepted.
#pragma once

#include <rapidjson/document.h>

#include <string>

namespace assetgen {

// Answers false with `error` set for an op or paint it cannot express.
bool writeSvg(const rapidjson::Value& ops, float width, float height, std::string& svg, std::string& error);

}  // namespace assetgen
