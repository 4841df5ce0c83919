#pragma once
// The working folder's settings and the product model for the commands that need them (backup,
// restore, acquire): --model NAME, else the model of the working folder's parameter file, else the
// first model.

#include "tools/cli/clioptions.h"

#include <string>

// --model, when given, names a model as the selection list shows it, or switch, multi, transmitter;
// false after saying so on standard error.
bool CheckCliModel(const CCliOptions& opt);
// Loads the working folder's parameter file into theAppData and selects the model there and in
// theSCom (its per-model waits). Returns the model's name.
std::string SelectCliModel(const CCliOptions& opt);
