#pragma once
// Every message the programs print on the console when a step of a run
// fails, as the originals word it, misspelling and capitals included. The
// conversions are filled by console_printf: %s a file name in capitals, %d a
// kit status. A name that starts with a program's name is that program's
// own wording; both print all the others.

namespace convolver {

inline constexpr char kernel_file_missing[] = "Could Not Locate Kernal Datafile %s\n";
inline constexpr char floatmix_picture_file_missing[] = "Could Not Locate File %s For Processing\n";
inline constexpr char fixedmix_picture_file_missing[] = "Could Not Locate File %s for Processing\n";
inline constexpr char display_not_selected[] = "Could Not set the Display %d";
inline constexpr char video_mode_not_set[] = "Could Not Set Medium Resolution 256 Color Video Mode";
inline constexpr char work_buffer_not_allocated[] = "Could Not Allocate the Work Buffer";
inline constexpr char palette_not_read[] = "Could Not Obtain Palette from PCX File %d";
inline constexpr char palette_not_set[] = "Could Not Set Display Palette %d";
inline constexpr char picture_not_displayed[] = "Could Not Display the PCX Picture %d";
inline constexpr char picture_not_saved[] = "Could Not Save the PCX Picture %s\n";

}  // namespace convolver
