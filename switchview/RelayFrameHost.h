// What a frame shares with the main window: the drive-mode check box (which
// sets the bank's drive mode) and the rename hand-off. The main window is the
// host; a frame reaches nothing else above it.
#pragma once

class QCheckBox;
class RotatableLabel;

class TRelayFrameHost {
public:
    virtual ~TRelayFrameHost();

    QCheckBox* bUseWriteOutputBit = nullptr;
    bool DefaultToESC = false;
    RotatableLabel* LabelBeingEdited = nullptr;
    bool inEditMode = false;

    // Ends a rename: takes the edit box's text unless bCancel.
    virtual void EditSubmit(bool bCancel) = 0;
};
