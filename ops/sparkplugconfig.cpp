/*
 * Splits a group/node text into two names and checks each, giving the reason in strWhy when it
 * refuses.
 */
#include "ops/sparkplugconfig.h"

bool IsSparkplugId(const std::string& strId, std::string& strWhy) {
    if (strId.empty()) {
        strWhy = "Sparkplug 名称不能为空";
        return false;
    }
    // The length 4 makes the zero byte part of the set; without it the string would end after '#'.
    if (strId.find_first_of(std::string("/+#\0", 4)) != std::string::npos) {
        strWhy = "Sparkplug 名称 '" + strId + "' 不能含 / + # 字符";
        return false;
    }
    return true;
}

std::optional<std::pair<std::string, std::string>> ParseSparkplugNode(const std::string& strText, std::string& strWhy) {
    // Splits at the first slash: "a/b/c" gives "a" and "b/c", and the second is refused for its
    // slash.
    const std::size_t nSlash = strText.find('/');
    if (nSlash == std::string::npos) {
        strWhy = "--sparkplug 应为 组名/节点名 (GROUP/NODE)";
        return std::nullopt;
    }
    std::pair<std::string, std::string> names(strText.substr(0, nSlash), strText.substr(nSlash + 1));
    if (!IsSparkplugId(names.first, strWhy) || !IsSparkplugId(names.second, strWhy))
        return std::nullopt;
    return names;
}
