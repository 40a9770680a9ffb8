#pragma once
// Checks and names for installing an update: which addresses may be downloaded, where the installer is
// stored, what kind it is, and which bundle it replaces.

#include "model/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace runtally {

/// The name of an install's work directory inside the system's temporary directory; mkdtemp fills in the X's.
inline constexpr std::string_view kUpdateWorkDirPattern = "runtally-update-XXXXXX";
/// Where a disk image is mounted, inside the work directory.
inline constexpr std::string_view kMountDirName = "mnt";
/// Where a ZIP archive is unpacked, inside the work directory.
inline constexpr std::string_view kUnpackDirName = "extracted";
/// The apply script's name, inside the work directory.
inline constexpr std::string_view kApplyScriptName = "runtally-apply-update.sh";
/// The installer's name when the address yields none.
inline constexpr std::string_view kFallbackInstallerName = "RunTally-update.dmg";
/// The bundle replaced when the running executable lies in none.
inline constexpr std::string_view kFallbackInstalledBundle = "/Applications/RunTally.app";

enum class InstallerKind : unsigned char {
    disk_image,  ///< ".dmg": mounted with hdiutil
    zip_archive, ///< ".zip": unpacked with ditto
};

/// Whether `url` is an "https://" address, or a plain-HTTP one whose host is exactly "localhost" or
/// "127.0.0.1".
bool is_allowed_address(std::string_view url);

/// Accepts the addresses is_allowed_address allows, and refuses others with a text saying why.
Status check_download_address(std::string_view url);

/// The installer's file name: the address's last path segment, only [A-Za-z0-9._-] kept.
std::string installer_file_name(std::string_view url);

/// The text after the name's last ".", lower-cased; empty when there is none.
std::string lowered_extension(std::string_view file_name);

/// The kind of installer its file name's extension announces.
Result<InstallerKind> installer_kind(std::string_view file_name);

/// Whether a file name's extension is exactly "app".
bool has_app_extension(std::string_view file_name);

/// The nearest ".app" ancestor of the running executable (itself included), else
/// "/Applications/RunTally.app".
std::filesystem::path installed_bundle_for(const std::optional<std::filesystem::path>& executable);

} // namespace runtally
