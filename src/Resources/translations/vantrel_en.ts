<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>RelativeTime</name>
    <message numerus="yes">
        <source>%Ln s ago</source>
        <translation><numerusform>%Ln s ago</numerusform><numerusform>%Ln s ago</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln min ago</source>
        <translation><numerusform>%Ln min ago</numerusform><numerusform>%Ln min ago</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln h ago</source>
        <translation><numerusform>%Ln h ago</numerusform><numerusform>%Ln h ago</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln d ago</source>
        <translation><numerusform>%Ln d ago</numerusform><numerusform>%Ln d ago</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln seconds ago</source>
        <translation><numerusform>%Ln second ago</numerusform><numerusform>%Ln seconds ago</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln minutes ago</source>
        <translation><numerusform>%Ln minute ago</numerusform><numerusform>%Ln minutes ago</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln hours ago</source>
        <translation><numerusform>%Ln hour ago</numerusform><numerusform>%Ln hours ago</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%Ln days ago</source>
        <translation><numerusform>%Ln day ago</numerusform><numerusform>%Ln days ago</numerusform></translation>
    </message>
</context>
<context>
    <name>StatusReport</name>
    <message numerus="yes">
        <source>%n active</source>
        <translation><numerusform>%n active</numerusform><numerusform>%n active</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation><numerusform>%n failed</numerusform><numerusform>%n failed</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation><numerusform>and %n more</numerusform><numerusform>and %n more</numerusform></translation>
    </message>
</context>
</TS>
