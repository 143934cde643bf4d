#pragma once
// The common face of the two settings stores, the registry component (TTheRegIniFile) and the
// INI-file component (TTheIniFile), so that the settings load and save can work on either.
//
// Every operation first sets the error code to 0 and leaves the outcome in it; the caller
// tests GetErrorCode() after the call. A missing value gives the read's default. The codes
// differ between the stores (see each component); ValueMissing() tells the common case
// "the last read found no value" for both.
//
// Text forms: integers are decimal, reals have exactly five decimals after a point (read
// without regard to a locale), flags are written "1"/"0" and read true only for the text "1".
//
// A group of writes (one settings save) is bracketed by BeginUpdate/EndUpdate; the registry
// makes it one transaction, the INI file is written when it is flushed or closed. Use
// TSettingsStore::Update for the bracket: Commit ends the group and tells whether it was kept;
// a scope left without it ends the group, or cancels it when an exception leaves the scope.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmora {

class IMessages;

class TSettingsStore {
public:
    explicit TSettingsStore(IMessages* messages = nullptr) : Messages(messages) {}
    virtual ~TSettingsStore() = default;
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    // The section every operation works on (registry: the key below Area; INI: the section).
    std::string Section;
    // Shows the store's "please name ..." message; null: the message is not shown.
    IMessages* Messages = nullptr;

    // Outcome of the last operation.
    std::int32_t GetErrorCode() const { return ErrorCode; }
    // True when the last read found no value (registry code 1, INI code -1).
    virtual bool ValueMissing() const = 0;
    // True for the registry store, false for an INI file.
    virtual bool IsRegistry() const = 0;

    virtual std::string ReadString(const std::string& name, const std::string& def) = 0;
    virtual void WriteString(const std::string& name, const std::string& value) = 0;
    virtual std::int32_t ReadInteger(const std::string& name, std::int32_t def) = 0;
    virtual void WriteInteger(const std::string& name, std::int32_t value) { WriteString(name, std::to_string(value)); }
    // Note: the INI store reads a stored 0 as the default.
    virtual double ReadFloat(const std::string& name, double def) = 0;
    virtual void WriteFloat(const std::string& name, double value) { WriteString(name, FixedText(value)); }
    virtual bool ReadBool(const std::string& name, bool def) = 0;
    virtual void WriteBool(const std::string& name, bool value) { WriteString(name, value ? "1" : "0"); }

    // Empties the list and fills it with the value names of the section in the store's order
    // (registry: ReadValueNames, INI: ReadSection). None: the "missing" code.
    virtual void ReadNames(std::vector<std::string>& list) = 0;
    // Removes the section with every value in it (registry: also its subkeys); the next
    // write creates it again.
    virtual void EraseSection() = 0;

    // Bracket of a group of writes; nests. EndUpdate: false when the group is not kept (the
    // registry's commit failed, as on a full disk, and rolled the group back).
    virtual void BeginUpdate() {}
    [[nodiscard]] virtual bool EndUpdate() { return true; }
    // Drops the writes of the current group where the store can (the registry rolls back).
    virtual void CancelUpdate() { (void)EndUpdate(); }
    // Makes the writes so far permanent (the INI file is written; the registry needs nothing).
    virtual bool Flush() { return true; }

    // The bracket of a group: Commit ends it and tells whether it was kept; a scope left
    // without Commit ends the group, or cancels it when an exception leaves the scope.
    class Update {
    public:
        explicit Update(TSettingsStore& s) : store_(s), exceptions_(std::uncaught_exceptions()) {
            store_.BeginUpdate();
        }
        ~Update() {
            if (!open_) return;
            if (std::uncaught_exceptions() > exceptions_)
                store_.CancelUpdate();
            else
                (void)store_.EndUpdate();
        }
        Update(const Update&) = delete;
        Update& operator=(const Update&) = delete;
        [[nodiscard]] bool Commit() {
            open_ = false;
            return store_.EndUpdate();
        }
        // Ends the group without keeping any of its writes (a part of the save failed).
        void Cancel() {
            open_ = false;
            store_.CancelUpdate();
        }

    private:
        TSettingsStore& store_;
        int exceptions_;
        bool open_ = true;
    };

    // Text forms shared by both stores.
    // A whole number: optional blanks around, optional sign, decimal digits, within 32 bits.
    static std::optional<std::int32_t> ParseInteger(std::string_view text);
    // A decimal number with a point (optional sign and exponent, blanks around), finite.
    static std::optional<double> ParseFloat(std::string_view text);
    // Fixed-point text with a point and `decimals` decimals, whatever the locale (5 for WriteFloat).
    static std::string FixedText(double value, int decimals = 5);

protected:
    // The plain message box (no icon, no caption) with an OK button.
    void ShowPlainMessage(const std::string& text);

    std::int32_t ErrorCode = 0;
};

} // namespace kalmora
