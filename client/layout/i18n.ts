import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { readCookie } from '../api/cookies';

export interface Language {
  code: string;
  name: string;
  nativeName: string;
  rtl?: boolean;
}

export const LANGUAGES: Language[] = [
  { code: 'en', name: 'English', nativeName: 'English' },
  { code: 'fr', name: 'French', nativeName: 'Français' },
  { code: 'ar', name: 'Arabic', nativeName: 'العربية', rtl: true },
  { code: 'es', name: 'Spanish', nativeName: 'Español' },
  { code: 'pt', name: 'Portuguese', nativeName: 'Português' },
  { code: 'de', name: 'German', nativeName: 'Deutsch' },
  { code: 'it', name: 'Italian', nativeName: 'Italiano' },
  { code: 'nl', name: 'Dutch', nativeName: 'Nederlands' },
  { code: 'tr', name: 'Turkish', nativeName: 'Türkçe' },
  { code: 'pl', name: 'Polish', nativeName: 'Polski' },
  { code: 'ru', name: 'Russian', nativeName: 'Русский' },
  { code: 'uk', name: 'Ukrainian', nativeName: 'Українська' },
  { code: 'zh-CN', name: 'Chinese (Simplified)', nativeName: '简体中文' },
  { code: 'zh-TW', name: 'Chinese (Traditional)', nativeName: '繁體中文' },
  { code: 'ja', name: 'Japanese', nativeName: '日本語' },
  { code: 'ko', name: 'Korean', nativeName: '한국어' },
  { code: 'hi', name: 'Hindi', nativeName: 'हिन्दी' },
  { code: 'bn', name: 'Bengali', nativeName: 'বাংলা' },
  { code: 'ur', name: 'Urdu', nativeName: 'اردو', rtl: true },
  { code: 'he', name: 'Hebrew', nativeName: 'עברית', rtl: true },
  { code: 'fa', name: 'Persian', nativeName: 'فارسی', rtl: true },
  { code: 'id', name: 'Indonesian', nativeName: 'Bahasa Indonesia' },
  { code: 'ms', name: 'Malay', nativeName: 'Bahasa Melayu' },
  { code: 'vi', name: 'Vietnamese', nativeName: 'Tiếng Việt' },
  { code: 'th', name: 'Thai', nativeName: 'ไทย' },
  { code: 'fil', name: 'Filipino', nativeName: 'Filipino' },
  { code: 'ro', name: 'Romanian', nativeName: 'Română' },
  { code: 'cs', name: 'Czech', nativeName: 'Čeština' },
  { code: 'hu', name: 'Hungarian', nativeName: 'Magyar' },
  { code: 'sv', name: 'Swedish', nativeName: 'Svenska' },
  { code: 'no', name: 'Norwegian', nativeName: 'Norsk' },
  { code: 'da', name: 'Danish', nativeName: 'Dansk' },
  { code: 'fi', name: 'Finnish', nativeName: 'Suomi' },
  { code: 'el', name: 'Greek', nativeName: 'Ελληνικά' },
  { code: 'sw', name: 'Swahili', nativeName: 'Kiswahili' },
];

const RTL = new Set(LANGUAGES.filter((l) => l.rtl).map((l) => l.code));

export const directionOf = (code: string): 'rtl' | 'ltr' => (RTL.has(code) ? 'rtl' : 'ltr');

export function applyLanguage(code: string, root: HTMLElement = document.documentElement): void {
  root.setAttribute('lang', code);
  root.setAttribute('dir', directionOf(code));
}

// Wording of the first-run server choice screen.
const serverTexts = {
  title: 'Where is your Halvo server?',
  subtitle: 'Choose the Halvo cloud, or a server your business runs itself.',
  hosted: 'Halvo cloud',
  hostedDesc: 'Use the hosted Halvo platform. Nothing to set up.',
  selfHost: 'Self-hosted server',
  selfHostDesc: 'Connect to a Halvo server on your own network.',
  serverUrlLabel: 'Server address',
  serverUrlPlaceholder: 'https://pos.example.com/',
  continue: 'Continue',
  saving: 'Saving…',
  invalidUrl: 'Enter a valid http:// or https:// address.',
  saveFailed: 'Could not save the server choice. Try again.',
  unreachable: 'Nothing answers at {{address}}. Check the address and that the server is running, then try again or choose another server.',
  hostedUnreachable: 'The Halvo cloud cannot be reached from this till. Check the network, then try again or choose a self-hosted server.',
  serverUnreachableTitle: 'Your Halvo server cannot be reached',
  serverUnreachable: 'Nothing answers at {{address}}. It may be stopped, or this till may be off the network.',
  tryAgain: 'Try again',
  checking: 'Checking…',
  changeServer: 'Change server',
};

export function startTranslations(): typeof i18n {
  const language = readCookie('language') || 'en';
  i18n.on('languageChanged', (code) => applyLanguage(code));
  void i18n.use(initReactI18next).init({
    lng: language,
    fallbackLng: 'en',
    ns: ['translation', 'server'],
    defaultNS: 'translation',
    resources: { en: { translation: {}, server: serverTexts } },
    interpolation: { escapeValue: false },
    react: { useSuspense: false },
    saveMissing: false,
    initAsync: false,
  });
  applyLanguage(language);
  return i18n;
}

export { i18n };
