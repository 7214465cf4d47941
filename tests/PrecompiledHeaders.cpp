// Gives the precompiled-header target of the tests a source to build.
