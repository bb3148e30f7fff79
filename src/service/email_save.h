// The remembered login e-mail: one small enciphered file, "save.abcd", in the data folder.
// The password is never stored.
#pragma once

#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace kzc::service {

struct SaveData {
    std::string ID;
    bool IsIdSave = false;
    SaveData(std::string id, bool isIdSave) : ID(std::move(id)), IsIdSave(isIdSave) {}
};

class EmailSave {
  public:
    // The saved-login key setting; refused (and the old key kept) when it cannot form the key.
    static Status setKey(const std::string& key);
    static const std::string& key();

    static Status Save(const SaveData& data);
    // The stored record; none when there is no file, or when it does not decipher or parse
    // (that file is logged once and kept aside as "save.abcd.bad").
    static std::optional<SaveData> Load();

    static std::string DataToJson(const SaveData& data);
    static std::optional<SaveData> JsonToData(const std::string& text);
    static Result<std::string> Encrypt(const std::string& plain);
    static Result<std::string> Decrypt(const std::string& base64);
    static Status SaveFile(const std::string& base64);
    static std::optional<std::string> LoadFile(const std::string& path);
    static std::string GetPath();
};

}  // namespace kzc::service
