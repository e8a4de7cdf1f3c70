// The program's main header: the main window's logic and the operations
// the system's documents name, one header a topic.
#pragma once

#include "app/Commands.h"
#include "app/Config.h"
#include "app/Form.h"
#include "app/Host.h"
#include "app/Phonebook.h"
#include "app/Status.h"
#include "app/ThreadLink.h"
