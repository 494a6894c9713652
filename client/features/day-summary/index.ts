// What other features may use of the day summary: its figures and their loading.
export { localSummary, readDaySummary, useDaySummary, type DaySummary } from './summary';
