import { tokenCookie } from '../api/cookies';
import { signInRedirectUrl } from '../api/serverConfig';
import { browser } from '../api/browser';
import { useUser } from './user';

/** Takes the sign-in cookie and loads the account, or sends the user to the sign-in page. */
export function restoreSession(): 'restoring' | 'redirected' {
  const token = tokenCookie();
  if (!token) {
    browser.assign(signInRedirectUrl());
    return 'redirected';
  }
  const user = useUser.getState();
  if (user.token !== token) user.setToken(token);
  useUser.getState().loadAccount().catch(() => {});
  return 'restoring';
}
