#include "updater/package/PackageUnpacker.h"

#include <exception>
#include <memory>

namespace lumo::package {
namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void WriteFileEntry(const VerifiedPackage& package, const zip::Entry& entry,
                    const std::string& path, zip::OutputFolder& folder) {
  folder.CreateDirectories(ParentOf(path));
  const std::string temp = path + std::string(kTempSuffix);
  try {
    std::unique_ptr<zip::OutputFile> file = folder.WriteTemp(temp);
    package.Reader().Extract(entry, [&file](std::string_view bytes) { file->Write(bytes); });
    file->Close();
    file.reset();
    folder.ReplaceFile(temp, path);
  } catch (...) {
    folder.RemoveTemp(temp);  // after the file was closed by the unwinding above
    throw;
  }
}

}  // namespace

size_t Unpack(const VerifiedPackage& package, zip::OutputFolder& folder) {
  size_t files = 0;
  const auto& entries = package.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = package.Paths()[i];
    try {
      if (entries[i].IsDirectory()) {
        folder.CreateDirectories(path);
      } else {
        WriteFileEntry(package, entries[i], path, folder);
        ++files;
      }
    } catch (const std::exception& e) {
      throw UnpackError(e.what());
    }
  }
  return files;
}

size_t InstallPackage(const std::string& packagePath, const std::string& installFolder,
                      std::string_view publicKeyHex) {
  const VerifiedPackage package = VerifyPackage(ReadPackageFile(packagePath), publicKeyHex);
  const std::unique_ptr<zip::OutputFolder> folder = zip::OpenOutputFolder(installFolder);
  return Unpack(package, *folder);
}

}  // namespace lumo::package
