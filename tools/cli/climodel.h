#pragma once
// The working folder's settings and the product model for the commands that need them (backup,
// restore, acquire): --model NAME, else the model of a parameter file, else (acquire) the first
// model or (backup, restore) the instrument's own.

#include "tools/cli/clioptions.h"

#include <optional>
#include <string>

// The model a command works with and where the choice came from.
struct CCliModel {
    std::string strName; // empty: nothing names one
    std::string strFrom; // "--model", the parameter file that names it, or "默认" (the first model)
    bool bGiven = false; // by --model
};

// The model a name means: a model as the selection list shows it, or switch, multi, transmitter.
std::optional<std::string> CliModelName(const std::string& strGiven);
// --model, when given, names a model as the selection list shows it, or switch, multi, transmitter;
// false after saying so on standard error.
bool CheckCliModel(const CCliOptions& opt);
// Loads the working folder's parameter file into theAppData; the model named by --model, else by
// strParaFile (when given), else by the working folder's parameter file; none when none names one.
CCliModel NamedCliModel(const CCliOptions& opt, const std::string& strParaFile = {});
// Selects the model in theAppData and in theSCom (its per-model waits).
void UseCliModel(const std::string& strName);
// NamedCliModel, else the first model; selected.
CCliModel SelectCliModel(const CCliOptions& opt);
