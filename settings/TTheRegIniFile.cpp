/*
 * Maps the store's operations onto a registry hive: KeyPath joins Area and Section into one key
 * path, which goes to the hive with RegKey as the root. NeedAreaAndSection or NeedArea comes
 * first, clearing the error state and refusing a call whose path is incomplete. The typed reads
 * convert the text that ReadString returns, so its code for a missing value carries through them.
 * BeginUpdate, EndUpdate and CancelUpdate steer the hive's own transaction.
 */
#include "settings/TTheRegIniFile.h"

#include <algorithm>

namespace kalmora {

namespace {
constexpr const char* kNeedAreaAndSection = "Bitte Area und Section angeben.";
}

TTheRegIniFile::TTheRegIniFile(IMessages* messages, std::shared_ptr<RegistryHive> hive)
    : TSettingsStore(messages), hive_(hive ? std::move(hive) : RegistryHive::current()) {}

std::string TTheRegIniFile::KeyPath() const {
    // An Area of "\Software\X" with Section "Main" gives "Software\X\Main"; a backslash already at
    // the end of Area is not doubled.
    std::string path = Area;
    while (!path.empty() && path.front() == '\\') path.erase(path.begin());
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + Section;
}

bool TTheRegIniFile::NeedAreaAndSection() {
    ErrorCode = 0;
    missing_ = false;
    if (!Area.empty() && !Section.empty()) return true;
    ShowPlainMessage(kNeedAreaAndSection);
    return false;
}

bool TTheRegIniFile::NeedArea() {
    ErrorCode = 0;
    missing_ = false;
    if (!Area.empty()) return true;
    ShowPlainMessage(kNeedAreaAndSection);
    return false;
}

bool TTheRegIniFile::OpenKey() { return hive_->keyExists(RegKey, KeyPath()) || hive_->createKey(RegKey, KeyPath()); }

std::string TTheRegIniFile::ReadString(const std::string& name, const std::string& def) {
    if (!NeedAreaAndSection()) return def;
    std::optional<RegValue> v;
    if (OpenKey()) v = hive_->readValue(RegKey, KeyPath(), name);
    if (!v) {
        ErrorCode = 1;
        missing_ = true;
        return def;
    }
    return v->data;
}

void TTheRegIniFile::Write(const std::string& name, RegType type, const std::string& data) {
    if (!NeedAreaAndSection()) return;
    if (!hive_->writeValue(RegKey, KeyPath(), name, type, data)) ErrorCode = 5;
}

void TTheRegIniFile::WriteString(const std::string& name, const std::string& value) {
    Write(name, RegType::Text, value);
}

void TTheRegIniFile::WriteBinary(const std::string& name, const std::string& bytes) {
    Write(name, RegType::Binary, bytes);
}

std::int32_t TTheRegIniFile::ReadInteger(const std::string& name, std::int32_t def) {
    // The empty default makes a missing value and a stored empty one both return def; the missing
    // one leaves code 1, the empty one code 0.
    std::string text = ReadString(name, "");
    if (text.empty()) return def;
    if (auto v = ParseInteger(text)) return *v;
    ErrorCode = 2;
    return def;
}

double TTheRegIniFile::ReadFloat(const std::string& name, double def) {
    std::string text = ReadString(name, "");
    if (text.empty()) return def;
    // A stored 0 is returned as 0 here, where the INI store would give def.
    if (auto v = ParseFloat(text)) return *v;
    ErrorCode = 6;
    return def;
}

bool TTheRegIniFile::ReadBool(const std::string& name, bool def) {
    std::string text = ReadString(name, "");
    if (!text.empty() && ParseInteger(text)) return text == "1";
    return def;
}

void TTheRegIniFile::ReadList(std::vector<std::string>& list, bool subKeys) {
    // Cleared before the check, so a refused call leaves no old names in the list.
    list.clear();
    if (!NeedArea()) return;
    if (OpenKey())
        if (auto names = subKeys ? hive_->subKeys(RegKey, KeyPath()) : hive_->valueNames(RegKey, KeyPath()))
            list = std::move(*names);
    if (list.empty()) ErrorCode = 1;
}

void TTheRegIniFile::CreateKey(RegRoot root, const std::string& path) { hive_->createKey(root, path); }

void TTheRegIniFile::EnumSubKeyPaths(RegRoot root, const std::string& path, std::vector<std::string>& list) {
    if (auto names = hive_->subKeys(root, path))
        for (const auto& n : *names) list.push_back(path + "\\" + n);
}

bool TTheRegIniFile::DeleteKeyTree(RegRoot root, const std::string& path) {
    std::vector<std::string> keys;
    EnumSubKeyPaths(root, path, keys);
    // The list grows while it is walked: take a copy of the path before appending.
    for (std::size_t i = 0; i < keys.size(); ++i) EnumSubKeyPaths(root, std::string(keys[i]), keys);
    // A parent's path is the start of its subkeys' paths and so sorts before them; walking
    // backwards deletes "A\B" before "A".
    std::sort(keys.begin(), keys.end());
    bool ok = true;
    // deleteKey stands left of && so that the remaining keys are still tried after one has failed.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) ok = hive_->deleteKey(root, *it) && ok;
    return ok;
}

void TTheRegIniFile::EraseSection(bool deleteKey) {
    if (!NeedAreaAndSection()) return;
    hive_->begin();
    bool ok = DeleteKeyTree(RegKey, KeyPath());
    if (deleteKey) ok = hive_->deleteKey(RegKey, KeyPath()) && ok;
    // commit comes first in the condition, so it is called even when a deletion failed.
    if (!hive_->commit() || !ok) ErrorCode = 4;
}

bool TTheRegIniFile::DeleteValue(const std::string& name) {
    if (!NeedArea()) return false;
    if (!OpenKey() || !hive_->deleteValue(RegKey, KeyPath(), name)) ErrorCode = 3;
    return ErrorCode == 0;
}

void TTheRegIniFile::BeginUpdate() { hive_->begin(); }
bool TTheRegIniFile::EndUpdate() { return hive_->commit(); }
void TTheRegIniFile::CancelUpdate() { hive_->rollback(); }

} // namespace kalmora
