#include "client_shell/session_state.h"

// Order matters: DL before MainSelectionList (see the header).
DataList DL;
SList MainSelectionList;

Session BindSession() { return Session{DL, MainSelectionList, CurDBcli, psswrdcli}; }
