export { HomeDashboard, type HomeDashboardProps } from './HomeDashboard';
export { MonthCalendar, type MonthCalendarProps } from './MonthCalendar';
