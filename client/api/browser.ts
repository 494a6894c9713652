// Page-level navigation that leaves the client; one seam so tests can observe it.
export const browser = {
  assign(url: string): void {
    window.location.assign(url);
  },
  reload(): void {
    window.location.reload();
  },
};
