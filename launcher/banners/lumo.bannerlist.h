// TBanner / TBannerList: the big banner's entries as the zone API lists
// them, each a picture address and a link address, in reply order.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lumo {

class TBanner {
 public:
  TBanner(std::string ImageURL, std::string LinkURL)
      : FLinkURL(std::move(LinkURL)), FImageURL(std::move(ImageURL)) {}

  const std::string& LinkURL() const { return FLinkURL; }
  void SetLinkURL(std::string value) { FLinkURL = std::move(value); }
  const std::string& ImageURL() const { return FImageURL; }
  void SetImageURL(std::string value) { FImageURL = std::move(value); }

 private:
  std::string FLinkURL;
  std::string FImageURL;
};

// Owns its banners; a banner handed out by GetBanner stays at its address
// until the list is cleared or destroyed.
class TBannerList {
 public:
  // Appends a new banner with the two addresses.
  void Add(std::string ImageURL, std::string LinkURL);
  void Clear() { FList.clear(); }
  int Count() const { return static_cast<int>(FList.size()); }
  // The banner at a 0-based index; std::out_of_range ("List index out of
  // bounds (n)") outside 0 ... Count - 1.
  TBanner& GetBanner(int index);
  const TBanner& GetBanner(int index) const;

 private:
  std::vector<std::unique_ptr<TBanner>> FList;
};

}  // namespace lumo
