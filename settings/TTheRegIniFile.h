#pragma once
// The registry settings store: text values in the registry hive, addressed like an INI file.
// `Area` is a key path below the root `RegKey`, `Section` a key below it; every value is text.
//
// ErrorCode after each operation:
//   0  success
//   1  the key could not be opened or the value read; for the list reads: the list is empty
//   2  ReadInteger: the value is not a whole number
//   3  DeleteValue: the value could not be deleted
//   4  EraseSection: a key could not be deleted
//   5  a write failed
//   6  ReadFloat: the value is not a number
//
// Opening a key that is missing creates it, so a read in a missing section creates the
// (empty) section and then fails with code 1. Operations other than ReadValueNames,
// ReadSubKeys and DeleteValue need both Area and Section; those three need Area. When one is
// missing the operation shows "Bitte Area und Section angeben.", does nothing else, and a
// read returns its default.

#include <memory>
#include <string>
#include <vector>

#include "platform/RegistryHive.h"
#include "settings/TSettingsStore.h"

namespace kalmora {

class TTheRegIniFile : public TSettingsStore {
public:
    // `hive` null: the hive of the configuration folder (RegistryHive::current()).
    explicit TTheRegIniFile(IMessages* messages = nullptr, std::shared_ptr<RegistryHive> hive = nullptr);

    RegRoot RegKey = RegRoot::CurrentUser;
    const std::string& GetArea() const { return Area; }
    void SetArea(const std::string& area) {
        if (area != Area) Area = area;
    }

    bool ValueMissing() const override { return missing_; }
    bool IsRegistry() const override { return true; }

    // The stored bytes of a text or binary value, whole, zeros included.
    std::string ReadString(const std::string& name, const std::string& def) override;
    void WriteString(const std::string& name, const std::string& value) override;
    // Stores bytes as a binary value (the enciphered mailbox passwords); read with ReadString.
    void WriteBinary(const std::string& name, const std::string& bytes);
    std::int32_t ReadInteger(const std::string& name, std::int32_t def) override;
    double ReadFloat(const std::string& name, double def) override;
    bool ReadBool(const std::string& name, bool def) override;

    void ReadValueNames(std::vector<std::string>& list) { ReadList(list, false); }
    void ReadSubKeys(std::vector<std::string>& list) { ReadList(list, true); }
    void ReadNames(std::vector<std::string>& list) override { ReadValueNames(list); }
    // Deletes every key below the section key; with deleteKey the section key and its values too.
    void EraseSection(bool deleteKey);
    void EraseSection() override { EraseSection(true); }
    // Deletes a value of the section; the result is true when ErrorCode is 0.
    bool DeleteValue(const std::string& name);

    // One hive transaction per group of writes.
    void BeginUpdate() override;
    bool EndUpdate() override;
    void CancelUpdate() override;

    // Creates a key (and the keys above it).
    void CreateKey(RegRoot root, const std::string& path);
    // Appends path + "\" + name for every direct subkey of the key; nothing when it is missing.
    void EnumSubKeyPaths(RegRoot root, const std::string& path, std::vector<std::string>& list);
    // Deletes every key below the key, deepest first; the key itself stays.
    bool DeleteKeyTree(RegRoot root, const std::string& path);

    RegistryHive& Hive() { return *hive_; }

protected:
    std::string Area;

private:
    std::string KeyPath() const;
    bool NeedAreaAndSection();
    bool NeedArea();
    // Opens the key of the section, creating it when missing.
    bool OpenKey();
    void Write(const std::string& name, RegType type, const std::string& data);
    void ReadList(std::vector<std::string>& list, bool subKeys);

    std::shared_ptr<RegistryHive> hive_;
    bool missing_ = false;
};

} // namespace kalmora
