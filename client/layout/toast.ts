import { toast as sonner } from 'sonner';

type Id = string | number;
type Options = { id?: Id; description?: string };

// The one toast service every screen reports through.
export const toast = {
  success: (message: string, options?: Options) => sonner.success(message, options),
  error: (message: string, options?: Options) => sonner.error(message, options),
  warning: (message: string, options?: Options) => sonner.warning(message, options),
  info: (message: string, options?: Options) => sonner.info(message, options),
  loading: (message: string, options?: Options) => sonner.loading(message, options),
  dismiss: (id?: Id) => sonner.dismiss(id),
};
