<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="de">
<context>
    <name>Quillbarrow</name>
    <message>
        <source>Containers</source>
        <translation>Container</translation>
    </message>
</context>
</TS>
