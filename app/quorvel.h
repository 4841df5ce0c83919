#pragma once
// The application: loads the stored settings, asks for the product model, runs the main window.

class CQuorvelApp {
public:
    // The start-up sequence; returns when the main window has closed or the model selection was
    // cancelled (then nothing is saved). Needs a QApplication.
    bool InitInstance();

    // Font, names, icon and the routing of the core's message boxes; done once per QApplication.
    static void SetupApplication();
};
