# English plural forms: the source texts are written for many, Qt takes the singular from here.
T = {
 ("RelativeTime", "%Ln s ago"): ["%Ln s ago", "%Ln s ago"],
 ("RelativeTime", "%Ln min ago"): ["%Ln min ago", "%Ln min ago"],
 ("RelativeTime", "%Ln h ago"): ["%Ln h ago", "%Ln h ago"],
 ("RelativeTime", "%Ln d ago"): ["%Ln d ago", "%Ln d ago"],
 ("RelativeTime", "%Ln seconds ago"): ["%Ln second ago", "%Ln seconds ago"],
 ("RelativeTime", "%Ln minutes ago"): ["%Ln minute ago", "%Ln minutes ago"],
 ("RelativeTime", "%Ln hours ago"): ["%Ln hour ago", "%Ln hours ago"],
 ("RelativeTime", "%Ln days ago"): ["%Ln day ago", "%Ln days ago"],
 ("StatusReport", "%n active"): ["%n active", "%n active"],
 ("StatusReport", "%n failed"): ["%n failed", "%n failed"],
 ("StatusReport", "and %n more"): ["and %n more", "and %n more"],
}
