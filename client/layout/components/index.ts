export { ConfirmDialog } from './ConfirmDialog';
export { EmptyState } from './EmptyState';
export { FormDialog } from './FormDialog';
export { PulseBar, TileGrid } from './Loading';
export { AmountPad, Keypad } from './Keypad';
export { SearchBox } from './SearchBox';
export { formatDate, formatDateTime } from '../format';
export { formatMoney } from '../../money/money';
export { Check, FormSection, NumberField, SelectField, TextField } from './FormFields';
