#include "FriendInfo.h"
