/*
 * Settles which product model a command works with and sets it in the shared objects theAppData
 * and theSCom. A model given with --model wins, then the first parameter file that names a known
 * one; SelectCliModel falls back to the first model of the list. NamedCliModel only loads and
 * looks up, while UseCliModel does the setting.
 */
#include "tools/cli/climodel.h"

#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

std::optional<std::string> CliModelName(const std::string& strGiven) {
    // The numbers are positions in g_szChanPinNames, so reordering that list changes what the
    // aliases mean.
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

CCliModel NamedCliModel(const CCliOptions& opt, const std::string& strParaFile) {
    theAppData.LoadParaFile();
    theAppData.ReadFileInfo();
    if (const auto given = CliModelName(opt.strModel))
        return {*given, "--model", true};
    for (const std::string& strFile : {strParaFile, theAppData.m_strParaFile}) {
        if (strFile.empty())
            continue;
        CmyProductorPara stored;
        stored.SetParaFilePath(strFile);
        stored.LoadParaFile();
        // A file that names a model outside the list is passed over and the next file is tried.
        if (const auto named = CliModelName(stored.m_strChanPinName))
            return {*named, std::filesystem::path(strFile).filename().string(), false};
    }
    return {};
}

void UseCliModel(const std::string& strName) {
    theAppData.SetChanPinName(strName);
    theSCom.SetChanPinName(strName);
}

CCliModel SelectCliModel(const CCliOptions& opt) {
    CCliModel model = NamedCliModel(opt);
    if (model.strName.empty())
        model = {std::string(g_szChanPinNames.front()), "默认", false};
    UseCliModel(model.strName);
    return model;
}
