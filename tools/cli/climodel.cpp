#include "tools/cli/climodel.h"

#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

std::optional<std::string> CliModelName(const std::string& strGiven) {
    static const std::pair<const char*, std::size_t> kAliases[] = {{"switch", 0}, {"multi", 1}, {"transmitter", 2}};
    for (const auto& [pszAlias, nIndex] : kAliases)
        if (strGiven == pszAlias)
            return std::string(g_szChanPinNames[nIndex]);
    if (std::find(g_szChanPinNames.begin(), g_szChanPinNames.end(), strGiven) != g_szChanPinNames.end())
        return strGiven;
    return std::nullopt;
}

bool CheckCliModel(const CCliOptions& opt) {
    if (opt.strModel.empty() || CliModelName(opt.strModel))
        return true;
    std::fputs("quorvel-cli: --model 压力开关 (switch)、多参数字传感器 (multi) 或 温度/液位/压力变送器 (transmitter)\n",
               stderr);
    return false;
}

CCliModel SelectCliModel(const CCliOptions& opt, const std::string& strParaFile) {
    theAppData.LoadParaFile();
    theAppData.ReadFileInfo();
    CmyProductorPara stored = theAppData;
    if (!strParaFile.empty()) {
        stored.SetParaFilePath(strParaFile);
        stored.LoadParaFile();
    }
    CCliModel model{std::string(g_szChanPinNames.front()), "默认", false};
    if (const auto given = CliModelName(opt.strModel))
        model = {*given, "--model", true};
    else if (const auto named = CliModelName(stored.m_strChanPinName))
        model = {*named, std::filesystem::path(stored.m_strParaFile).filename().string(), false};
    theAppData.SetChanPinName(model.strName);
    theSCom.SetChanPinName(model.strName);
    return model;
}
