#pragma once
// The one rule for worker threads: they never touch a widget. Whatever must reach the screen is
// posted to the user-interface thread with these helpers.

#include <functional>

class QObject;

// True on the thread that runs the application's event loop.
bool IsUiThread();

// Runs fn later on the user-interface thread; never blocks. With a context object the call is
// dropped when the object is destroyed before the event loop gets to it.
void PostToUi(std::function<void()> fn);
void PostToUi(QObject* pContext, std::function<void()> fn);

// Runs fn on the user-interface thread and waits for it: at once when called there, otherwise the
// calling worker blocks until the event loop has run it (the UI thread keeps running), or has
// dropped it unrun at shutdown.
void RunOnUiAndWait(std::function<void()> fn);
