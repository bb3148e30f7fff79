/*
 * Awake resets the shared language flags to Chinese and leaves the login state alone; the static
 * helpers write log lines and test JSON members.
 */
#include "shell/basic_scene_manager.h"

#include "platform/base/debug_log.h"

namespace kzc::shell {

void BasicSceneManager::Awake() {
    hangle = false;
    english = false;
    chinese = true;
    japanese = false;
    russian = false;
}

void BasicSceneManager::WriteLog(const std::string& line) {
    kzc::Debug::log(line);
}

bool BasicSceneManager::JsonDataContainsKey(const json::Json* value, const std::string& key) {
    return value && value->is_object() && value->contains(key);
}

}  // namespace kzc::shell
