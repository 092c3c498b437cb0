// Counts the blocks that the test executable's own code takes from malloc and gives back to free.
// The executable is linked with --wrap=malloc and --wrap=free, so that every such call made from
// its objects, the loader's among them, passes through the counter first.
#pragma once

// Blocks taken from malloc and not yet freed, as far as the wrapped calls tell.
long outstandingBlocks();
