// The host's side of file transfers, both ways: downloads of received files
// (file_download.h) and files offered through an account (file_offer.h).
#pragma once

#include "runtime/transfers/file_download.h"
#include "runtime/transfers/file_offer.h"
