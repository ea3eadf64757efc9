// One page of the how-to-play screen: a picture with its explanation, read
// from "Tutorial<n>.layout". The screen sizes and places the pages.
#pragma once

#include "BaseNode.h"
#include "GReaderUtils.h"

namespace kavrel2048 {

class Tutorial : public BaseNode, public engine::NodeLoadedListener {
public:
    static Tutorial* create();
    // Page numbers start at 1; null when there is no such page layout.
    static Tutorial* node(int index);

    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void initialize() override;
    void onChangeOrientation() override;
};

KAVREL_DECLARE_LOADER(Tutorial)

}  // namespace kavrel2048
