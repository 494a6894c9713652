// Signs in to a service seeded with the demo shop the way the till's tests need it: the
// owner's token, the manager's PIN sign-in (a staff session), and the retail profile set.
export async function signInDemoShop(origin) {
  const post = async (path, body, headers = {}) => {
    const r = await fetch(origin + path, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body) });
    if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
    return r.json();
  };
  const { token } = await post('/auth/login', { email: 'owner@demo.halvo.test', password: 'demo1234' });
  const auth = { authorization: `Bearer ${token}` };
  const roster = await (await fetch(`${origin}/pos/access/location-roster?location_id=1`, { headers: auth })).json();
  const manager = (Array.isArray(roster) ? roster : roster.roster).find((p) => p.name === 'Maria Manager');
  const { staff_session: staffSession } = await post('/pos/users/verify-pin', { location_id: 1, user_id: manager.user_id, pin: '1111' }, auth);
  const settings = await fetch(`${origin}/pos/settings`, {
    method: 'PUT',
    headers: { 'content-type': 'application/json', ...auth, 'x-staff-session': staffSession },
    body: JSON.stringify({ business_profile: 'retail' }),
  });
  if (!settings.ok) throw new Error(`PUT /pos/settings: ${settings.status}`);
  return { token, auth, staffSession, manager };
}
