// Page-level navigation that leaves the client; one seam so tests can observe it.
let leavingFor: string | null = null;

export const browser = {
  assign(url: string): void {
    // A second call for the same address would abort the navigation already under way.
    if (leavingFor === url) return;
    leavingFor = url;
    window.location.assign(url);
  },
  reload(): void {
    window.location.reload();
  },
};
