/*
 * Defines CDlgBase's destructor out of line with the default behaviour.
 */
#include "host/dialogs.h"

CDlgBase::~CDlgBase() = default;
