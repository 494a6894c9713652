// The client's own copy of Inter, bundled with it: the host and a browser draw the same
// letters, and nothing is fetched from a font service. Latin, Latin Extended and Cyrillic
// cover the alphabets Inter has for the languages offered; a browser loads a range only
// when a page uses it, and other scripts fall back to the system's fonts.
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-ext-400.css';
import '@fontsource/inter/cyrillic-400.css';
import '@fontsource/inter/latin-500.css';
import '@fontsource/inter/latin-ext-500.css';
import '@fontsource/inter/cyrillic-500.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-ext-600.css';
import '@fontsource/inter/cyrillic-600.css';
import '@fontsource/inter/latin-700.css';
import '@fontsource/inter/latin-ext-700.css';
import '@fontsource/inter/cyrillic-700.css';
