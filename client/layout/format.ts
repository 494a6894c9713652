function formatWith(input: string | number | Date, render: (d: Date) => string): string {
  const date = input instanceof Date ? input : new Date(input);
  if (Number.isNaN(date.getTime())) return String(input);
  try {
    return render(date);
  } catch {
    return String(input);
  }
}

export const formatDateTime = (input: string | number | Date): string => formatWith(input, (d) => d.toLocaleString());
export const formatDate = (input: string | number | Date): string => formatWith(input, (d) => d.toLocaleDateString());
