#pragma once
// What a page may ask of the window that hosts it. Pages never see the main window class: they get
// this interface, and what happened on a page goes back up by signal (CDialogPage's and the pages'
// own). All members are for the user-interface thread unless they say otherwise.

#include <QString>

class CDeviceJobs;
class QWidget;

// What a page says when it finds the line taken by another operation (the second where that may be
// an acquisition).
inline constexpr const char* kBusyWithOther = "请先停止其他读写操作后再使用本功能!";
inline constexpr const char* kBusyWithOtherOrAcquisition = "请先停止其他读写或采集操作后再使用本功能!";

class CPageHost {
public:
    // The one way to the instrument and the port: every device operation is a job on this service.
    virtual CDeviceJobs& Jobs() = 0;
    // The widget pages are children of.
    virtual QWidget* PageParent() = 0;

    // Status bar panes 0..5 (any thread; the bar is repainted on the user-interface thread).
    virtual void SetStatusText(int nPane, const QString& strText) = 0;
    virtual QString GetStatusText(int nPane) const = 0;
    // Pane 2: "从机地址:%d" (any thread).
    virtual void ShowStationStatus(int nStation) = 0;
    // The progress bar (any thread; positions outside the range are clamped).
    virtual void SetProgressRange(int nLow, int nHigh) = 0;
    virtual void SetProgressPos(int nPos) = 0;
    // Banner values, shown at the banner's next one-second redraw (any thread).
    virtual void SetLivePressure(double dValue) = 0;
    virtual void SetLiveStaticPressure(double dValue) = 0;
    virtual void SetLiveCurrent(double dValue) = 0;
    virtual void SetLiveTemperature(double dValue) = 0;
    // The output waveform picture window.
    virtual void ShowWavePicture() = 0;
    // Probes the ports again, as on a device arrival (a job; PortsChanged follows).
    virtual void RequestPortProbe() = 0;

protected:
    ~CPageHost() = default;
};
