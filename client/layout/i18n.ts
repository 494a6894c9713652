import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { applyLanguage, applyLanguageCookie } from './language';

export { LANGUAGES, applyLanguage, directionOf, type Language } from './language';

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
  const language = applyLanguageCookie();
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
  return i18n;
}

export { i18n };
