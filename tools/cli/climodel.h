#pragma once
// The working folder's settings and the product model for the commands that need them (backup,
// restore, acquire): --model NAME, else the model of a parameter file, else the first model.

#include "tools/cli/clioptions.h"

#include <optional>
#include <string>

// The model a command works with and where the choice came from.
struct CCliModel {
    std::string strName;
    std::string strFrom; // "--model", the parameter file that names it, or "默认" (the first model)
    bool bGiven = false; // by --model
};

// The model a name means: a model as the selection list shows it, or switch, multi, transmitter.
std::optional<std::string> CliModelName(const std::string& strGiven);
// --model, when given, names a model as the selection list shows it, or switch, multi, transmitter;
// false after saying so on standard error.
bool CheckCliModel(const CCliOptions& opt);
// Loads the working folder's parameter file into theAppData and selects the model there and in
// theSCom (its per-model waits): --model, else the model named in strParaFile (the working folder's
// parameter file when empty), else the first.
CCliModel SelectCliModel(const CCliOptions& opt, const std::string& strParaFile = {});
