/*
 * Stores each banner as its own heap object, so growth of the vector moves pointers and not
 * banners; both lookups check the index before they dereference.
 */
#include "launcher/banners/lumo.bannerlist.h"

#include "launcher/banners/ListIndex.h"

namespace lumo {

void TBannerList::Add(std::string ImageURL, std::string LinkURL) {
  FList.push_back(std::make_unique<TBanner>(std::move(ImageURL), std::move(LinkURL)));
}

TBanner& TBannerList::GetBanner(int index) {
  CheckListIndex(index, Count());
  return *FList[static_cast<size_t>(index)];
}

const TBanner& TBannerList::GetBanner(int index) const {
  CheckListIndex(index, Count());
  return *FList[static_cast<size_t>(index)];
}

}  // namespace lumo
