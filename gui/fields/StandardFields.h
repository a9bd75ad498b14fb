#pragma once

// Registers the class of every field kind with the field factory, and the directory field's
// alternative look.
void registerStandardDialogFields();
