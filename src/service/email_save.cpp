/*
 * Keeps the login ID and its remember flag between runs as one small JSON record, enciphered and
 * written as base64. Save goes through DataToJson, Encrypt and SaveFile; Load goes back through
 * LoadFile, Decrypt and JsonToData. Both directions take the key from the same setting, so a file
 * can be read back only under the key it was saved with, and setKey has to come before the first
 * Load or Save that should use it.
 */
#include "service/email_save.h"

#include <filesystem>

#include "platform/base/debug_log.h"
#include "platform/crypto/login_cipher.h"
#include "platform/engine/engine.h"
#include "platform/engine/settings.h"

namespace kzc::service {

namespace {

// Built at the first call, so it holds the default key until setKey replaces it, whatever the
// start-up order of other statics.
std::string& keySetting() {
    static std::string key(crypto::kDefaultLoginKey);
    return key;
}

}  // namespace

Status EmailSave::setKey(const std::string& key) {
    Status valid = crypto::validateLoginKey(key);
    if (!valid) return valid;
    keySetting() = key;
    return Ok{};
}

const std::string& EmailSave::key() {
    return keySetting();
}

std::string EmailSave::GetPath() {
    return (std::filesystem::path(engine::Engine::current().application().persistentDataPath) / "save.abcd")
        .string();
}

std::string EmailSave::DataToJson(const SaveData& data) {
    json::Json j = json::Json::object();
    j["ID"] = data.ID;
    j["IsIdSave"] = data.IsIdSave;
    return json::toCompact(j);
}

std::optional<SaveData> EmailSave::JsonToData(const std::string& text) {
    auto j = json::parse(text);
    if (!j || !j->is_object()) return std::nullopt;
    auto id = j->find("ID");
    auto flag = j->find("IsIdSave");
    // Both members must be there with their exact types: {"ID":"a","IsIdSave":1} gives none, as 1
    // is not a boolean.
    if (id == j->end() || !id->is_string() || flag == j->end() || !flag->is_boolean()) return std::nullopt;
    return SaveData(id->get<std::string>(), flag->get<bool>());
}

Result<std::string> EmailSave::Encrypt(const std::string& plain) {
    return crypto::ecbEncryptBase64(plain, key());
}

Result<std::string> EmailSave::Decrypt(const std::string& base64) {
    return crypto::ecbDecryptBase64(base64, key());
}

Status EmailSave::SaveFile(const std::string& base64) {
    std::string error;
    if (!engine::writeFileWhole(GetPath(), base64, &error)) return fail("save.abcd not written: " + error);
    return Ok{};
}

std::optional<std::string> EmailSave::LoadFile(const std::string& path) {
    return engine::readFileWhole(path);
}

Status EmailSave::Save(const SaveData& data) {
    auto cipher = Encrypt(DataToJson(data));
    // Nothing is written when enciphering fails, so an earlier file stays as it was.
    if (!cipher) return fail(cipher.error());
    return SaveFile(cipher.value());
}

std::optional<SaveData> EmailSave::Load() {
    const std::string path = GetPath();
    std::error_code ec;
    // With the error code passed in, a failed look-up counts as "no file" instead of throwing.
    if (!std::filesystem::exists(path, ec)) {
        kzc::Debug::log("세이브 파일이 존재하지 않음.");
        return std::nullopt;
    }
    std::string problem;
    std::optional<SaveData> data;
    // Each branch runs only if the step before it worked, so problem names the first step that
    // failed; data is filled only when the last one succeeds.
    if (auto text = LoadFile(path); !text) {
        problem = "cannot be read";
    } else if (auto plain = Decrypt(*text); !plain) {
        problem = "does not decipher with the saved-login key";
    } else if (data = JsonToData(plain.value()); !data) {
        problem = "does not hold the saved login record";
    }
    if (data) return data;
    std::string aside = engine::keepAside(path);
    kzc::Debug::log("Saved login file " + problem + "; treated as missing and kept aside as " + aside);
    return std::nullopt;
}

}  // namespace kzc::service
